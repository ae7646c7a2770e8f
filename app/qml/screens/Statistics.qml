import QtQuick
import Contratos
import QtQuick.Controls
import QtQuick.Controls.Material
import QtCharts

// The statistics screen: a placeholder bar chart of fixed sample numbers.
Page {
    id: root
    objectName: "statisticsPage"
    locale: Qt.locale("en_US")

    StatisticsState {
        id: statisticsState
    }

    header: ToolBar {
        Material.background: "#8BC34A"
        Label {
            objectName: "statisticsTitle"
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            text: "En construcción / Lumarfin"
            font.pixelSize: 18
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.height
        clip: true

        Column {
            id: column
            width: parent.width
            spacing: 10

            ChartView {
                id: chart
                objectName: "statisticsChart"
                Accessible.role: Accessible.Chart
                Accessible.name: "Contratos / Año"
                Accessible.description: statisticsState.spokenSummary
                width: parent.width
                height: 250
                legend.visible: false
                antialiasing: true
                animationOptions: statisticsState.animate ? ChartView.SeriesAnimations : ChartView.NoAnimation

                BarSeries {
                    objectName: "contractsSeries"
                    axisX: BarCategoryAxis {
                        objectName: "yearsAxis"
                        categories: statisticsState.years
                    }
                    axisY: ValueAxis {
                        min: 0
                        max: 100
                    }
                    BarSet {
                        objectName: "contractsBars"
                        label: statisticsState.seriesId
                        color: "#2196F3"
                        values: statisticsState.sales
                    }
                }
            }
            Label {
                objectName: "statisticsCaption"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Contratos / Año"
            }
        }
    }
}
